/*
 * Passes run_program the functions that find and open the window and terminal displays, and
 * returns its status.
 */
#include "driver/program.h"
#include "platform/terminal/terminal_display.h"
#include "platform/window/window_display.h"

int main(int argc, char** argv) {
    const dayring::DisplayOpeners displays{
        dayring::window_available,
        dayring::make_window_display,
        dayring::make_terminal_display,
    };
    return dayring::run_program(argc, argv, displays);
}
