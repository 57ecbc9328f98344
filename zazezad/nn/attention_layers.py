"""Self-attention over the positions of a feature map."""
from zazezad.utils import initializer
from zazezad.nn import Module
from zazezad.tensor import tensor
from zazezad.nn import Parameter, Conv2D, Softmax
from ._typed import check_layer_input
from zazezad import _core

_kelto = _core.kelto

__all__ = ["Self_Conv_Attention"]


class Self_Conv_Attention(Module):
    """Self-attention layer built from 1 x 1 convolutions: every position of a
    (B, C, W, H) map attends to every other; the attended values, scaled by a learnt
    factor that starts at 0, are added to the input.

    :param in_dim: input channels
    :param hidden_dim: hidden dimension size of the query and key maps
    :return: (out of the input's shape, attention (B, W * H, W * H))
    """

    def __init__(self, in_dim, hidden_dim):
        super(Self_Conv_Attention, self).__init__()
        self.chanel_in = in_dim
        self.hidden_dim = hidden_dim
        self.query_conv = Conv2D(input_channels=in_dim, output_channels=hidden_dim, kernel_size=(1, 1))
        self.key_conv = Conv2D(input_channels=in_dim, output_channels=hidden_dim, kernel_size=(1, 1))
        self.value_conv = Conv2D(input_channels=in_dim, output_channels=in_dim, kernel_size=(1, 1))
        self.gamma = Parameter(1, initializer=initializer.zeros)
        self.softmax = Softmax()

    def forward(self, x):
        check_layer_input(self, x)
        if len(x.shape) != 4:
            raise ValueError("Self_Conv_Attention.forward: x should be [batch, in_dim, width, height], got shape %s"
                             % (list(x.shape),))
        m_batchsize, C, width, height = x.shape
        proj_query = self.query_conv(x)
        proj_query = tensor.reshape(proj_query, [m_batchsize, self.hidden_dim, width * height])
        proj_query = tensor.permute(proj_query, [0, 2, 1])
        proj_key = self.key_conv(x)
        proj_key = tensor.reshape(proj_key, [m_batchsize, self.hidden_dim, width * height])
        energy = tensor.matmul(proj_query, proj_key)
        attention = self.softmax(energy)
        proj_value = self.value_conv(x)
        proj_value = tensor.reshape(proj_value, [m_batchsize, C, width * height])
        attention_p = tensor.permute(attention, [0, 2, 1])
        out = tensor.matmul(proj_value, attention_p)
        out = tensor.reshape(out, (m_batchsize, C, width, height))
        out = self.gamma * out + x
        return out, attention
