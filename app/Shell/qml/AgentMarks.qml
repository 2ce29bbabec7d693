import QtQuick
import Korvanta.Look

// The two agents' marks side by side: Claude's (tinted) and Codex's, 16 pixels each. Hidden
// from accessibility; the buttons around them carry the labels.
Row {
    spacing: 6
    Accessible.ignored: true

    // Claude: a burst of eight rounded rays.
    Canvas {
        objectName: "claudeMark"
        width: 16
        height: 16
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.strokeStyle = Theme.claude
            ctx.lineWidth = 2
            ctx.lineCap = "round"
            for (let i = 0; i < 8; ++i) {
                const angle = i * Math.PI / 4 + Math.PI / 8
                const inner = i % 2 === 0 ? 2.5 : 3.5
                ctx.beginPath()
                ctx.moveTo(8 + inner * Math.cos(angle), 8 + inner * Math.sin(angle))
                ctx.lineTo(8 + 7 * Math.cos(angle), 8 + 7 * Math.sin(angle))
                ctx.stroke()
            }
        }
    }
    // Codex: a rounded hexagon around a prompt.
    Canvas {
        objectName: "codexMark"
        width: 16
        height: 16
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.strokeStyle = "white"
            ctx.lineWidth = 1.4
            ctx.lineJoin = "round"
            ctx.lineCap = "round"
            ctx.beginPath()
            for (let i = 0; i <= 6; ++i) {
                const angle = i * Math.PI / 3 - Math.PI / 2
                const x = 8 + 7 * Math.cos(angle)
                const y = 8 + 7 * Math.sin(angle)
                if (i === 0)
                    ctx.moveTo(x, y)
                else
                    ctx.lineTo(x, y)
            }
            ctx.stroke()
            ctx.beginPath()
            ctx.moveTo(5.2, 6)
            ctx.lineTo(7.4, 8)
            ctx.lineTo(5.2, 10)
            ctx.moveTo(8.6, 10.4)
            ctx.lineTo(11, 10.4)
            ctx.stroke()
        }
    }
}
