#include "driver/program.h"

int main(int argc, char** argv) { return dayring::run_program(argc, argv); }
