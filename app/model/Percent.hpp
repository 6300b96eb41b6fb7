#pragma once

// Whole percentages of limit windows, as every view writes them.
namespace zumbrel::percent {

// `fraction` × 100 rounded to the nearest whole number, halves away from zero. The fraction is
// taken within 0…1 first (a stored value can lie anywhere, and far outside that range the
// conversion to a whole number would be undefined); a value that is not a number counts as 0.
int whole(double fraction);

// The whole percentage left of a window that has used `usedFraction`: a window used beyond its
// limit has 0 left, one with a negative share in use 100; a used share that is not a number counts
// as nothing used, as a usage bar draws it.
int left(double usedFraction);

}  // namespace zumbrel::percent
