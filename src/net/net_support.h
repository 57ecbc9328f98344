#pragma once
// Helpers the model-graph units share.
#include <vector>

class Layer;

namespace kelto::net {

// Identity membership.
bool contains(const std::vector<Layer*>& v, const Layer* l);
// Drops one reference the net held on l, deletes l at zero and clears the
// entry.
void drop_reference(Layer*& l);

}  // namespace kelto::net
