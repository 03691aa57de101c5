// Placeholder platform layer.
