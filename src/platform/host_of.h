#pragma once

namespace tarvo {

class Host;
class Machine;

// The host behind a machine, for the hosts and their tests. The game never
// reaches it: it calls the machine's devices, which call the host.
Host& HostOf(Machine& machine);

}  // namespace tarvo
