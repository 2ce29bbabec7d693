import QtQuick

// An empty band between two elements of a page.
Item {
    width: 1
}
