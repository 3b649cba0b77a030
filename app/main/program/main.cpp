// The program's entry point.
#include "app/main/app_entry.h"

int main(int argc, char** argv) { return MovraMain(argc, argv); }
