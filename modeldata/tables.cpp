/*
 * Loads the data file into one static table and answers property queries from it. Tables() runs
 * Load, which finds the file in the module's folder, reads it whole and parses it; a failure is
 * kept as a status beside an empty catalog. AnswerProperty checks that status first, then looks up
 * the model, the property and the answer for the dependent values.
 */
#include "tables.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/module.h"
#include "zivodizu/model_data.h"

namespace zv::modeldata {
namespace {

uint32_t ReadDataFile(const std::string& path, std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return kModelDataNoDataFile;
    }
    uint32_t status = 0;
    char chunk[16384];
    for (;;) {
        const size_t count = std::fread(chunk, 1, sizeof(chunk), file);
        if (count == 0) {
            break;
        }
        // Tested before the append, so text stays within kMaxDataFileSize; a file of exactly that
        // size still passes.
        if (text.size() + count > kMaxDataFileSize) {
            status = kModelDataBadDataFile;
            break;
        }
        text.append(chunk, count);
    }
    // fread returns 0 both at the end and on an error; ferror tells a complete file from one cut
    // short.
    if (status == 0 && std::ferror(file) != 0) {
        status = kModelDataNoDataFile;
    }
    std::fclose(file);
    return status;
}

LoadedTables Load() {
    LoadedTables tables;
    std::string path;
    if (!platform::GetOwnModulePath(path)) {
        tables.status = kModelDataNoDataFile;
        return tables;
    }
    std::string text;
    tables.status = ReadDataFile(platform::FolderOf(path) + kDataFileName, text);
    if (tables.status == 0) {
        ParseError error;
        if (!ParseCatalog(text, tables.catalog, error)) {
            tables.status = kModelDataBadDataFile;
            tables.catalog = Catalog{};
        }
    }
    return tables;
}

}  // namespace

const LoadedTables& Tables() {
    // A throw from Load leaves the static uninitialized, so the next call loads again; a failure
    // status counts as a finished load and stays.
    static const LoadedTables tables = Load();
    return tables;
}

uint32_t AnswerProperty(Part part, const char* model, uint32_t code, uint32_t* size, void* buffer,
                        const uint32_t* dependentValues) noexcept {
    if (model == nullptr || size == nullptr) {
        return kModelDataInvalidArgument;
    }
    const LoadedTables* tables = nullptr;
    try {
        tables = &Tables();
    } catch (const std::bad_alloc&) {
        return kModelDataNotEnoughMemory;
    }
    if (tables->status != 0) {
        return tables->status;
    }
    const Model* found = tables->catalog.Find(model);
    if (found == nullptr) {
        return kModelDataUnknownModel;
    }
    const Property* property = found->Find(static_cast<uint16_t>(code & 0xFFFFu));
    if (property == nullptr) {
        return kModelDataUnknownProperty;
    }
    const bool description = part == Part::kDescription;
    const uint32_t announced = description ? property->descriptionSize : property->valueSize;
    if (announced == 0) {
        return description ? kModelDataNoDescription : kModelDataNoValue;
    }
    // Without a buffer dependentValues is ignored: with a 20-byte base and a 36-byte alternative,
    // 36 is announced whatever the state.
    if (buffer == nullptr) {
        *size = announced;
        return 0;
    }
    const Answer& answer = property->Select(dependentValues);
    const std::vector<uint8_t>& bytes = description ? answer.description : answer.value;
    std::memcpy(buffer, bytes.data(), bytes.size());
    *size = static_cast<uint32_t>(bytes.size());
    return 0;
}

}  // namespace zv::modeldata
