// sigprep: windowed, labelled training sets from body-worn inertial sensor
// recordings.  All the work is in the core library; main only hands over.
#include "cli/commands.h"

int main(int argc, char** argv) { return sigprep::run_command_line(argc, argv); }
