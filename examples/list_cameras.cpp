// Lists the cameras that the camera server sees: number, model and port, one camera a line.
#include <cstdio>
#include <vector>

#include "zivodizu/names.h"
#include "zivodizu/sources.h"
#include "zivodizu/zivodizu.h"

// Gets a client, fetches the camera records and prints them as tab-separated lines, numbered from
// 0.
int main() {
    vxCPTPClient* client = nullptr;
    uint32_t result = Get_vxCPTPClient(&client);
    if (result != VX_OK) {
        std::fprintf(stderr, "cannot initialise the library: %s\n",
                     zivodizu::DescribeResult(result).c_str());
        return 1;
    }
    std::vector<SourceRecord> cameras;
    result = zivodizu::EnumerateSources(client, cameras);
    // There is no early return here, unlike above: a client now exists and has to be freed below,
    // and the exit status is taken from result after that.
    if (result != VX_OK) {
        std::fprintf(stderr, "cannot list the cameras: %s\n",
                     zivodizu::DescribeResult(result).c_str());
    }
    for (size_t i = 0; i < cameras.size(); ++i) {
        std::printf("%zu\t%s\t%s\n", i, zivodizu::SourceModel(cameras[i]).c_str(),
                    zivodizu::SourcePort(cameras[i]).c_str());
    }
    Free_vxCPTPClient(client);
    return result == VX_OK ? 0 : 1;
}
