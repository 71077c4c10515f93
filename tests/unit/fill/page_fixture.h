// The page fixture moved to tests/common/page_fixture.h; this name stays for
// the tests that include it from here.
#include "common/page_fixture.h"
