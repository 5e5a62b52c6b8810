/*
 * Defines the defaulted constructor and virtual destructor out of line, in this translation unit.
 */
#include "Transpiler/DefaultTranspilationPasses.h"

namespace Zezira3 {

DefaultTranspilationPasses::DefaultTranspilationPasses() = default;
DefaultTranspilationPasses::~DefaultTranspilationPasses() = default;

}  // namespace Zezira3
