/* A C caller of the Windows DLL through its import library: it links only if the import library maps the
   names the header declares (stdcall-decorated on 32-bit Windows) onto the DLL's plain exports. */
#include "reader/include/kx720reader.h"

int main(void)
{
    uint8_t card[4];
    char text[8];
    return (int)(ReadRFID(card) + pbReadRFID(text) + CloseReader() != 0);
}
