/*
 * Converts pixels in place from an embedded profile's colours to sRGB with Little CMS. The source
 * profile is opened from memory and checked, then joined with a built-in sRGB profile into one
 * transform. If a step before the transform runs fails, the pixels keep their values and the
 * caller is not told.
 */
#include "colour_profile.h"

#include <lcms2.h>

#include <memory>

namespace {

// The header's LCS_GM_ values.
cmsUInt32Number IntentOf(std::uint32_t intent) {
    switch (intent) {
        case 1: return INTENT_SATURATION;             // business
        case 2: return INTENT_RELATIVE_COLORIMETRIC;  // graphics
        case 8: return INTENT_ABSOLUTE_COLORIMETRIC;
        default: return INTENT_PERCEPTUAL;  // images
    }
}

struct ProfileClose {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileClose>;

struct TransformDelete {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDelete>;

}  // namespace

void ApplyColourProfile(ByteSpan profile, std::uint32_t intent, std::uint32_t* pixels, std::size_t count) {
    cmsSetLogErrorHandler(nullptr);
    Profile source(cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size())));
    // A grey or CMYK profile would not match the three colour channels that TYPE_BGRA_8 describes.
    if (!source || cmsGetColorSpace(source.get()) != cmsSigRgbData)
        return;
    Profile srgb(cmsCreate_sRGBProfile());
    // 0x00RRGGBB in memory is B, G, R and a fourth byte that stays as it is.
    Transform transform(cmsCreateTransform(source.get(), TYPE_BGRA_8, srgb.get(), TYPE_BGRA_8, IntentOf(intent), 0));
    if (transform)
        cmsDoTransform(transform.get(), pixels, pixels, static_cast<cmsUInt32Number>(count));
}
