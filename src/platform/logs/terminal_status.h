// What the companion asks of the terminal: whether standard error is one (the summary and the
// progress bar go there only then), its width, and a clock for the progress figures.
#pragma once

namespace dayring::posix {

bool standard_error_is_terminal();
int standard_error_columns();  // 80 when it cannot tell
double monotonic_seconds();

}  // namespace dayring::posix
