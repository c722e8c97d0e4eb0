/*
 * Runs the shell and returns its result as exit status.
 */
#include "shell/run.h"

int main() { return vdb::shell::run(); }
