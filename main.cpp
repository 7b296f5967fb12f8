// kelp: the program's entry; everything else lives in the libraries.
#include <cstdio>

int main(int, char**) {
    std::puts("Kelp 1.7.3");
    return 0;
}
