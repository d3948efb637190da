#include "logtool/check.h"

namespace dayring::logtool {

int check_log(const CheckRequest& request, std::ostream& out, std::ostream& err) {
    (void)request;
    (void)out;
    err << "dayring-log check: not available in this build\n";
    return 1;
}

}  // namespace dayring::logtool
