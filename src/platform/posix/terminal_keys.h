// Turns the bytes a terminal sends for keys into the program's key texts: a character code, or
// the character 0 followed by the PC scan code for cursor, editing, function and Alt keys.
#pragma once

#include <string>
#include <string_view>

namespace dayring {

class TerminalKeyDecoder {
  public:
    // Bytes as they arrived from the terminal.
    void feed(std::string_view bytes);
    // The next whole key, if one is complete. An escape sequence still arriving is held back.
    bool next(std::string& key);
    // True while a lone ESC or a partial sequence waits for its next byte.
    bool holds_partial() const { return !pending_.empty() && ready_.empty(); }
    // No more bytes came in time: what is held is taken as typed (ESC as the Esc key).
    void flush_partial();
    // Forgets every key waiting and every partial sequence.
    void clear();

  private:
    void decode();

    std::string pending_;  // bytes not yet decoded
    std::string ready_;    // decoded keys, each prefixed by its length (1 or 2)
};

}  // namespace dayring
