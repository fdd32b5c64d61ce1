// Desktop backgrounds kept in GSettings, set in the process through GIO.
// GSettings ends the whole process on a schema or key that is not
// installed, so both are looked up before anything is set.
#pragma once

#include <span>
#include <string>

// What a key is given: the picture as a file:// URI, the picture's path, or
// the picture option that fills the screen, aspect kept.
enum class BackgroundValue { FileUri, FilePath, Zoom };

struct BackgroundKey {
    const char* name;
    BackgroundValue value;
};

// True when the schema `schemaId` is installed with the text key
// `pictureKey`.
bool GSettingsBackgroundAnswers(const char* schemaId, const char* pictureKey);

// Gives each key of `keys` that the installed schema has the picture's
// value, in one change; keys[0] names the picture and must be there. True
// when every value set reads back afterwards: a backend that accepts a
// change and stores nothing (dconf without its service) has failed it.
bool SetGSettingsBackground(const char* schemaId, std::span<const BackgroundKey> keys, const std::string& hostPath);
