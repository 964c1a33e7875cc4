// What the sandbox can tell about the product's registry key beyond the
// testbed seam: the names of its values, for storeshift-testbed show.
#ifndef STORESHIFT_TESTBED_PRODUCT_VALUES_H
#define STORESHIFT_TESTBED_PRODUCT_VALUES_H

#include <string>
#include <vector>

// The value names under HKLM\SOFTWARE\Vantrel\TARN, sorted; 0 when the key
// is missing.
int TestbedListProductValues(std::vector<std::string>* names);

#endif
