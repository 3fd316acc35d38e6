#include <cstdio>

#include "cbt.h"
#include "state.h"

// Printed through stdio, like the rest of the program's console output, so
// that the lines keep their order on the console.
void cbprterr() {
    std::fputs("context: ", stdout);
    std::fputs(cbconmsg(cbt::lib.concode), stdout);
    std::fputs(", function: ", stdout);
    std::fputs(cbfcnmsg(cbt::lib.fcncode), stdout);
    std::fputs("\n", stdout);
    std::fputs(cberrmsg(cbt::lib.errcode), stdout);
    std::fputs("\n", stdout);
}
