// Which paths the folder watcher treats as audio, and how a path travels to the page as text.
#pragma once

#include <string>

namespace vlm::host {

// True when the file name has an extension that is valid UTF-8 and whose lower-case form is one of
// wav, aif, aiff, flac, mp3, ogg, m4a, caf. Only the name is looked at.
bool is_audio_file(const std::string& path);

// The text as UTF-8, each invalid byte sequence replaced by U+FFFD.
std::string utf8_or_replacement(const std::string& text);

}  // namespace vlm::host
