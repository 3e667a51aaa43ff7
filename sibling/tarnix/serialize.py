"""The JSON form of a specification, as the tarnix_rust module reads it."""

import json


def serialize_context_json(context) -> str:
    """The JSON text of a context's document (or its verbatim text, see Context.verbatim)."""
    if getattr(context, "_verbatim", False):
        return context._verbatim_text
    return json.dumps(context.document, allow_nan=False)
