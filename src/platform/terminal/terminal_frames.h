// The escape sequences that show a picture in the terminal, made with chafa: one frame at a time,
// each written by the display as it is made.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/display.h"
#include "platform/environment.h"
#include "platform/terminal/terminal_geometry.h"

namespace dayring {

// Deletes every kitty image on the terminal, and their data.
inline constexpr std::string_view DeleteKittyImages = "\x1b_Ga=d,d=A\x1b\\";

// How the terminal takes a picture, judged from the environment (TERM, COLORTERM, ...).
enum class TerminalPixels { Symbols, Sixels, Kitty, Iterm2 };

class TerminalFrames {
  public:
    // For the terminal the environment describes (TERM, COLORTERM, TMUX, ...).
    explicit TerminalFrames(const Environment& environment);
    ~TerminalFrames();
    TerminalFrames(const TerminalFrames&) = delete;
    TerminalFrames& operator=(const TerminalFrames&) = delete;

    TerminalPixels pixels() const;

    // The frame that shows `picture` in the block of cells `place` (cells of `cell` pixels),
    // given that the frames made before have been written. With `clear` the screen is cleared
    // to black first and the whole picture written; otherwise only what changed.
    const std::string& make(const Picture& picture, const CellRect& place, CellSize cell,
                            bool clear);
    // The same frame, handed to `write` in pieces, in order, as it is made: the rows of a large
    // change are made on a thread of their own, a piece ahead of the writing, so that the
    // terminal takes the first rows while the next are made.
    void make(const Picture& picture, const CellRect& place, CellSize cell, bool clear,
              const std::function<void(std::string_view)>& write);

  private:
    struct Maker;
    std::unique_ptr<Maker> maker_;
    std::string made_;  // the frame last made whole
};

}  // namespace dayring
