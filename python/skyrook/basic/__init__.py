"""Battle-space modules: world, agents, records and sensors."""
