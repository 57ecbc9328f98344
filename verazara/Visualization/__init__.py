"""Drawing of verazara programs."""
