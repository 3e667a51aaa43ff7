"""The JSON form of a specification, as the tarnix_rust module reads it."""


def serialize_context_json(context) -> str:
    """The JSON text of a context (its compact Context.to_json)."""
    return context.to_json()
