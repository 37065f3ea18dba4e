// Every public header, as a caller on C++17 includes them.
#include "zivodizu/datasets.h"
#include "zivodizu/model_data.h"
#include "zivodizu/names.h"
#include "zivodizu/sources.h"
#include "zivodizu/streams.h"
#include "zivodizu/zivodizu.h"
