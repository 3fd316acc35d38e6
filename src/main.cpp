/*
 * Passes the command line on and returns tarvex_main's exit status.
 */
#include "tarvex.h"

int main(int argc, char** argv) { return tarvex::tarvex_main(argc, argv); }
