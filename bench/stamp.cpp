// A desktop command for the benchmark: writes the monotonic clock, in
// nanoseconds, to the file named by its first argument.
#include <cstdio>
#include <ctime>

int main(int argc, char** argv) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (argc < 2)
        return 1;
    std::FILE* file = std::fopen(argv[1], "w");
    if (file == nullptr)
        return 1;
    std::fprintf(file, "%lld\n", now.tv_sec * 1000000000LL + now.tv_nsec);
    return std::fclose(file) == 0 ? 0 : 1;
}
