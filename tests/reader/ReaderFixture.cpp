#include "tests/reader/ReaderFixture.h"
