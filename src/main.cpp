// The program: one run of the build's size.
#include "run.hpp"

int main(int argc, char** argv) { return strat::run(argc, argv); }
