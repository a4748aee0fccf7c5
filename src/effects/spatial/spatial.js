// The spatial stage that runs after the chain: the "Spatial & Modulation" panel and the stage.
