#include "logtool/fit.h"

namespace dayring::logtool {

int fit_log(const FitRequest& request, std::ostream& out, std::ostream& err) {
    (void)request;
    (void)out;
    err << "dayring-log fit: not available in this build\n";
    return 1;
}

}  // namespace dayring::logtool
