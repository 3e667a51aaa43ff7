"""The JSON form of a specification, as the tarnix_rust module reads it."""

import json


def serialize_context_json(context) -> str:
    return json.dumps(context.document)
