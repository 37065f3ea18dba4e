// Linked into the client's targets. The server decides sizes that the library allocates as they
// stand (a session's maxIncomingDataSize, a read step's count: up to 4 GiB), and a failed
// allocation is an answer the library has (result or status 3). Allocations above 64 MiB fail
// here, so that the fuzzer reaches those answers instead of running out of memory.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=64";
}
