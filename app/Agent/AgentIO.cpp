#include "app/Agent/AgentIO.hpp"
