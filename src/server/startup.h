// The program's start: command line, configuration, and the mode it runs in.
#pragma once

// The whole program; in server mode it does not return.
int menud_main(int argc, char** argv);
