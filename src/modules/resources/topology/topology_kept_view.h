#pragma once

namespace kestrune {

/// Lets go of the topology view kept for the next visit. It holds the signed-in user's graph,
/// so it goes when the user does.
void forgetTopologyKeptView();

} // namespace kestrune
