// The soak's folder of pictures: the BMP layouts Kelvane reads, drawn with
// bmpwriter, and files no decoder can make a picture of.
#pragma once

#include <string>

// Writes them all into `folder`.
void WriteSoakPictures(const std::string& folder);
