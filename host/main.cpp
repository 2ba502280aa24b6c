#include <cstdio>

int main()
{
    std::printf("kx720hand %s\n", KX720_VERSION);
    return 0;
}
