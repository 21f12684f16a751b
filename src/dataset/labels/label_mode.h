// Which labels a build emits.  A plain command (-l, -r, -r2, -a) emits both;
// its "0" and "1" forms only the windows of that label.  The first value is
// the full dataset, so a value left at its default drops no windows.
#pragma once

namespace sigprep {

enum class LabelMode { kBoth, kOnly0, kOnly1 };

}  // namespace sigprep
