// The model-data library's data file: arbitrary text through the parser, then every property of
// every model parsed looked up as the exports do, with and without a dependent-value list.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "catalog.h"
#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zv::modeldata;
    Catalog catalog;
    ParseError error;
    if (!ParseCatalog(std::string_view(reinterpret_cast<const char*>(data), size), catalog,
                      error)) {
        return 0;
    }
    static const uint32_t kDependent[] = {1, 2, 3, 0};
    for (const Model& model : catalog.models) {
        if (catalog.Find(model.name) == nullptr) {
            std::abort();
        }
        for (const Property& property : model.properties) {
            if (model.Find(property.code) == nullptr) {
                std::abort();
            }
            for (const uint32_t* list : {static_cast<const uint32_t*>(nullptr), kDependent}) {
                const Answer& answer = property.Select(list);
                // The sizes a call without a buffer announces cover every answer.
                if (answer.description.size() > property.descriptionSize ||
                    answer.value.size() > property.valueSize) {
                    std::abort();
                }
                (void)zv::fuzz::Touch(answer.description.data(), answer.description.size());
                (void)zv::fuzz::Touch(answer.value.data(), answer.value.size());
            }
        }
    }
    return 0;
}
