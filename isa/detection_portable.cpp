// Processors without vector kernels of their own run the plain forms.
#include "isa/detection.h"

namespace isa {

Features detectFeatures() { return Features{}; }

}  // namespace isa
