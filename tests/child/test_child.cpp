// A small program the tests start on every system in place of the POSIX
// tools: without arguments it only exits with status 0; with arguments it
// writes every argument after the first, one per line, into the file the
// first names (so a test sees how its command line was split) and exits 0.
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 0;
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f)
        return 1;
    for (int i = 2; i < argc; ++i)
        std::fprintf(f, "%s\n", argv[i]);
    return std::fclose(f) == 0 ? 0 : 1;
}
