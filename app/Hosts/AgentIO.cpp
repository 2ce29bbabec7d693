#include "app/Hosts/AgentIO.hpp"
