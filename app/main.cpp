// The program's entry.
#include <cstdio>

int main() { return 0; }
