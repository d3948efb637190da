// The keyboard as the program's phases see it.
#pragma once

#include "services/text/text.h"

namespace dayring {

class KeySource {
  public:
    virtual ~KeySource() = default;
    // The waiting key as a one- or two-character text, or the empty text when none is waiting.
    // Redirected standard input at its end ends the program normally.
    virtual Text poll_key() = 0;
    // Returns once a key has been pressed; the key is consumed.
    virtual void wait_for_key() = 0;
};

}  // namespace dayring
