"""Write combinatorial specifications in Python and hand them to the tarnix_rust module."""
