"""skyrook: a two-versus-two air-combat simulation environment for decision-making agents."""
