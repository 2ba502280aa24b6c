// Opening and closing the reader.
#include "ReaderCore.h"
#include "reader/include/kx720reader.h"

using namespace kx720;

int32_t OpenReader(int32_t /*mode*/) {
  ExportGuard guard;
  if (!OpenAndExchange(cmdSound, {SoundOpened})) return 0;
  return 1;  // the greeting's reply is not examined
}

int32_t CloseReader(void) {
  ExportGuard guard;
  ReleaseReader();
  return rcOk;
}
